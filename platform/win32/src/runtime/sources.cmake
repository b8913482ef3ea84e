# Sources of this part of the win32 library: the C runtime's wide string
# functions and the kernel's string helpers.
target_sources(win32 PRIVATE
  src/runtime/lstr.cpp
  src/runtime/number_text.cpp
  src/runtime/wide_printf.cpp
  src/runtime/wtol.cpp)
