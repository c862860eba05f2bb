# Writes a C++ source holding the concatenated PEM of every root certificate in ROOTS_DIR,
# in file-name order, as net::kEmbeddedRoots. Run at build time: cmake -DROOTS_DIR=.. -DOUT=.. -P
file(GLOB certs "${ROOTS_DIR}/*.crt")
list(SORT certs)
list(LENGTH certs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${ROOTS_DIR}: install ca-certificates")
endif()
set(pem "")
foreach(c ${certs})
  file(READ "${c}" text)
  string(FIND "${text}" "-----BEGIN CERTIFICATE-----" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "${c} is not a PEM certificate")
  endif()
  string(APPEND pem "${text}")
  if(NOT text MATCHES "\n$")
    string(APPEND pem "\n")
  endif()
endforeach()
string(FIND "${pem}" ")velmora_roots\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "root certificates contain the literal's delimiter")
endif()
file(WRITE "${OUT}.tmp"
"// Generated at build time from ${ROOTS_DIR} (${count} certificates). Do not edit.\n"
"#include \"net/roots.h\"\n\n"
"namespace velmora::net {\n"
"namespace {\n"
"constexpr char kPem[] = R\"velmora_roots(${pem})velmora_roots\";\n"
"}  // namespace\n\n"
"std::string_view embedded_roots() { return {kPem, sizeof kPem - 1}; }\n"
"size_t embedded_root_count() { return ${count}; }\n\n"
"}  // namespace velmora::net\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
