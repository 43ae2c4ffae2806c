# Compiler settings shared by every target of the project.
#   norimo_target_defaults(<target>) turns warnings on (and into errors with NORIMO_WERROR)
#   and adds the sanitizers with NORIMO_SANITIZE.

# UBSan's null and alignment checks are left out: they instrument every pointer use and made the
# sanitizer build's compiles about a third longer, while a null dereference is reported by ASan
# itself and x86 does not fault on misaligned access. Every other check of -fsanitize=undefined
# stays on and aborts the test.
if(NORIMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: every library is instrumented for coverage and checked by the sanitizers; only
# the fuzz programs themselves link libFuzzer's driver (tests/fuzz/CMakeLists.txt).
if(NORIMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NORIMO_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(norimo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(NORIMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Hardening for the shipped programs (not for the sanitizer build, which has its own checks).
function(norimo_program_defaults target)
  norimo_target_defaults(${target})
  if(NOT NORIMO_SANITIZE)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -pie -Wl,-z,relro -Wl,-z,now)
  endif()
endfunction()

# For a program whose start-up time counts (norimo-mcp is started by the assistant application
# for every session): SQLite, libcrypto and the C++ runtime linked in from Debian's static
# archives, which spares the dynamic loader three libraries and their symbol binding (several
# milliseconds of a start of about ten). Where the archives are missing, in the sanitizer build
# and with NORIMO_STATIC_MCP off (the Debian package), the program links the shared libraries as
# every other one does.
function(norimo_static_deps target)
  if(NOT NORIMO_STATIC_MCP OR NORIMO_SANITIZE OR NOT NORIMO_SQLITE3_ARCHIVE
     OR NOT NORIMO_CRYPTO_ARCHIVE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES NORIMO_STATIC_DEPS ON)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
endfunction()
