# Writes the shell's script bundle as a C++ byte array (cmake -P script).
file(READ ${ENTRADA} contenido HEX)
string(LENGTH "${contenido}" largo)
math(EXPR bytes "${largo} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," lista "${contenido}")
file(WRITE ${SALIDA}
  "// Generated from marco.js; do not edit.\n"
  "#include <cstddef>\n"
  "namespace shell::gtk {\n"
  "extern const unsigned char kMarcoJs[] = {${lista} 0x00};\n"
  "extern const std::size_t kMarcoJsSize = ${bytes};\n"
  "}\n")
