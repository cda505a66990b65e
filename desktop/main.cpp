#include "desktop/lib.hpp"
#include "desktop/page_files.hpp"

int main() { return pexa_desktop::main_entry(pexa_desktop::page_file); }
