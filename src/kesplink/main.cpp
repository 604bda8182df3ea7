// Entry of the kesplink executable.
#include "kesplink/kesplink.hpp"

int main(int argc, char** argv) { return kesp::run_kesplink(argc, argv); }
