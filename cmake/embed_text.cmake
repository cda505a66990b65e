# Writes a C++ source defining `std::string_view NAME()` in NAMESPACE that answers the bytes of
# the file IN, for text the program must carry as it was built (cmake -P).
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nnamespace {\nconstexpr char kBytes[] = {${bytes} 0};\n}  // namespace\n\nstd::string_view ${NAME}() { return {kBytes, sizeof kBytes - 1}; }\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
