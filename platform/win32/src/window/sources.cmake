# Sources of this part of the win32 library: the window manager, messages,
# the controls, the dialog manager, the message box and the compositor.
target_sources(win32 PRIVATE
  src/window/button_control.cpp
  src/window/combo_control.cpp
  src/window/compositor.cpp
  src/window/dialog.cpp
  src/window/dialog_manager.cpp
  src/window/dlu_layout.cpp
  src/window/edit_control.cpp
  src/window/message_box.cpp
  src/window/messages.cpp
  src/window/static_control.cpp
  src/window/text_cells.cpp
  src/window/window_manager.cpp)
