#include "desktop/lib.hpp"

int main() { return pexa_desktop::main_entry(); }
