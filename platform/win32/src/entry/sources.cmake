# The process entry point (main) of a program on the terminal window system,
# as a library of its own: the program links it; tests, which have their own
# main, do not. main calls the program's WinMain: a program linking this
# names what defines it (the framework's mfc_entry, or a WinMain of its own).
add_library(win32_entry STATIC
  src/entry/command_line.cpp
  src/entry/main.cpp
  src/entry/program_version.cpp)
target_include_directories(win32_entry PRIVATE src)
target_link_libraries(win32_entry PUBLIC win32 console_terminal small_program)
