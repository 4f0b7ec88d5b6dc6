// The process's entry: everything else lives in the host library.
#include "tembrel/arranque.hpp"

int main(int argc, char** argv) {
    return tembrel::program_entry(argc, argv);
}
