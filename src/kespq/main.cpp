// Entry of the kespq executable.
#include "kespq/kespq.hpp"

int main(int argc, char** argv) { return kesp::run_kespq(argc, argv); }
