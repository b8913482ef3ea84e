# Sources of this part of the win32 library: the module's resources (the
# resource functions, icons, dialog templates).
target_sources(win32 PRIVATE
  src/resources/dialog_template.cpp
  src/resources/icons.cpp
  src/resources/module_resources.cpp
  src/resources/res_image.cpp)
