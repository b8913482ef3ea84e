# Sources of this part of the win32 library.
