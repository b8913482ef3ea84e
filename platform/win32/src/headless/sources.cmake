# The headless screen: an in-memory console with scripted input, and the host
# calls tests drive it with. Tests link it; the program does not.
add_library(win32_headless STATIC
  src/headless/headless_display.cpp
  src/headless/host_screen.cpp)
target_include_directories(win32_headless PRIVATE src)
target_link_libraries(win32_headless PUBLIC win32 PRIVATE unicode)
