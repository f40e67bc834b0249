# Interface targets carrying the compile flags: tw_warnings for everything (tests too), tw_flags
# adds the strict string rules of the program's own code.
add_library(tw_warnings INTERFACE)
target_compile_options(tw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
target_compile_definitions(tw_warnings INTERFACE QT_NO_KEYWORDS)
if(TARNWICK_WERROR)
  target_compile_options(tw_warnings INTERFACE -Werror)
endif()
if(TARNWICK_SANITIZE)
  target_compile_options(tw_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(tw_warnings INTERFACE -fsanitize=address,undefined)
endif()

if(TARNWICK_FUZZ)
  target_compile_options(tw_warnings INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  target_link_options(tw_warnings INTERFACE -fsanitize=address)
endif()

add_library(tw_flags INTERFACE)
target_link_libraries(tw_flags INTERFACE tw_warnings)
target_compile_definitions(tw_flags INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
