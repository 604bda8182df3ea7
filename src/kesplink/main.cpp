// Entry of the kesplink executable.
#include "kesplink/run.hpp"

int main(int argc, char** argv) { return kesp::run_kesplink(argc, argv); }
