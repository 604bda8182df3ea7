// Entry of the kespq executable.
#include "kespq/run.hpp"

int main(int argc, char** argv) { return kesp::run_kespq(argc, argv); }
