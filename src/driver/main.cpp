// Entry of the kesp and kesp286 executables; they differ only in the processor tag.
#include "driver/kesp.hpp"
#include "output/version.hpp"

#ifndef KESP_CPU_TAG
#define KESP_CPU_TAG "(8086)"
#endif

int main(int argc, char** argv) {
    kesp::processor_tag = KESP_CPU_TAG;
    kesp::build_date = __DATE__;
    kesp::build_time = __TIME__;
    return kesp::run_kesp(argc, argv);
}
