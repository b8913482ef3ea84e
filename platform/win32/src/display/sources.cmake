# Sources of this part of the win32 library: the display interface and its
# back ends (the headless screen lives with the window system), the terminal
# one drawn with ncursesw.
target_sources(win32 PRIVATE
  src/display/display.cpp
  src/display/key_decoder.cpp
  src/display/ncurses_display.cpp
  src/display/screen_diff.cpp
  src/display/terminal_restore.cpp)

set(CURSES_NEED_NCURSES TRUE)
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)
target_include_directories(win32 PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(win32 PUBLIC ${CURSES_LIBRARIES})
