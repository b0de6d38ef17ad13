# The embedded front-end files: a generator tool turns dist/ into a C++ source
# of constant tables, compiled into the static library fairwind_assets_table.
# The table is rebuilt only when a file of dist/, the tool or the domain
# verification code changes.

find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# The part of src/assets/ that the generator shares with the program is
# compiled once, into objects that both take (the assets library leaves these
# files to it); the text helpers come from the text library.
set(FAIRWIND_ASSETS_SHARED_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/assets/perfect_hash.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/assets/page_prep.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/assets/embedded_assets.cpp)
add_library(fairwind_assets_shared OBJECT ${FAIRWIND_ASSETS_SHARED_SOURCES})
target_include_directories(fairwind_assets_shared PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(fairwind_assets_shared PUBLIC PkgConfig::BROTLI)

add_executable(fairwind_assets_generator ${CMAKE_CURRENT_SOURCE_DIR}/tools/generate_assets.cpp)
target_include_directories(fairwind_assets_generator PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(fairwind_assets_generator PRIVATE fairwind_assets_shared fairwind_text PkgConfig::BROTLI
                                                        PkgConfig::SODIUM OpenSSL::Crypto)

file(GLOB_RECURSE FAIRWIND_DIST_FILES CONFIGURE_DEPENDS LIST_DIRECTORIES false ${CMAKE_CURRENT_SOURCE_DIR}/dist/*)

# Written only when the setting changes, so the table is not rebuilt at every
# configure.
set(_fairwind_code_file ${FAIRWIND_GENERATED_DIR}/assets/domain_verification_code.txt)
file(CONFIGURE OUTPUT ${_fairwind_code_file} CONTENT "@FAIRWIND_DOMAIN_VERIFICATION_CODE@\n" @ONLY)

set(_fairwind_table_source ${FAIRWIND_GENERATED_DIR}/assets/table.cpp)
add_custom_command(
  OUTPUT ${_fairwind_table_source}
  COMMAND fairwind_assets_generator --dist ${CMAKE_CURRENT_SOURCE_DIR}/dist --out ${_fairwind_table_source}
          --verification-code-file ${_fairwind_code_file}
  DEPENDS fairwind_assets_generator ${FAIRWIND_DIST_FILES} ${_fairwind_code_file}
  COMMENT "Generating the embedded file table from dist/"
  VERBATIM)

add_library(fairwind_assets_table STATIC ${_fairwind_table_source})
target_include_directories(fairwind_assets_table PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
