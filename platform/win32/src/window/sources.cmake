# Sources of this part of the win32 library: the window manager, messages,
# the controls, the dialog manager, the message box, painting and the
# non-client area.
target_sources(win32 PRIVATE
  src/window/button_control.cpp
  src/window/combo_control.cpp
  src/window/dialog.cpp
  src/window/dialog_manager.cpp
  src/window/dlu_layout.cpp
  src/window/drawn_extent.cpp
  src/window/edit_control.cpp
  src/window/message_box.cpp
  src/window/messages.cpp
  src/window/mouse_capture.cpp
  src/window/nonclient.cpp
  src/window/paint.cpp
  src/window/static_control.cpp
  src/window/text_cells.cpp
  src/window/too_small_notice.cpp
  src/window/window_classes.cpp
  src/window/window_manager.cpp)
