# The terminal console, drawn with ncursesw: the display, the input decoder,
# the step from frames to changed cells, and the terminal's restore on any
# ending. Only this library and the entry point link curses.
add_library(win32_terminal STATIC
  src/terminal/frame_writer.cpp
  src/terminal/key_decoder.cpp
  src/terminal/ncurses_display.cpp
  src/terminal/screen_diff.cpp
  src/terminal/terminal_restore.cpp
  src/terminal/terminal_session.cpp)

set(CURSES_NEED_NCURSES TRUE)
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)
# Linked in, only the parts of curses the program uses are loaded, and none of
# its hundreds of symbols is looked up when the program starts.
find_library(NCURSESW_STATIC NAMES libncursesw.a)
find_library(TINFO_STATIC NAMES libtinfo.a)
if(NCURSESW_STATIC AND TINFO_STATIC)
  set(TRELVIK_CURSES_LIBRARIES ${NCURSESW_STATIC} ${TINFO_STATIC})
else()
  set(TRELVIK_CURSES_LIBRARIES ${CURSES_LIBRARIES})
endif()
target_include_directories(win32_terminal PUBLIC src PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(win32_terminal PUBLIC win32 ${TRELVIK_CURSES_LIBRARIES})
