# The process entry point (main) of a program on the terminal window system,
# as a library of its own: the program links it; tests, which have their own
# main, do not.
add_library(win32_entry STATIC
  src/entry/command_line.cpp
  src/entry/main.cpp
  src/entry/program_version.cpp
  src/entry/terminal_check.cpp)
target_include_directories(win32_entry PRIVATE src ${CURSES_INCLUDE_DIRS})
target_link_libraries(win32_entry PUBLIC win32_terminal)

# A program on this window system is small beside the C++ runtime library:
# linked in, only what it uses is loaded, which keeps its memory near a C
# program's. Sanitizer builds keep the shared runtime they are made for.
if(NOT TRELVIK_SANITIZE)
  target_link_options(win32_entry INTERFACE -static-libstdc++ -static-libgcc)
endif()
