# The host calls tests drive the window system with, on the headless screen.
# Tests link it; the program does not.
add_library(win32_headless STATIC src/headless/host_screen.cpp)
target_include_directories(win32_headless PRIVATE src)
target_link_libraries(win32_headless PUBLIC win32 console_headless PRIVATE unicode)
