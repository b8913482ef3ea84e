# Sources of this part of the win32 library: the display interface and its
# back ends.
target_sources(win32 PRIVATE src/display/display.cpp)
