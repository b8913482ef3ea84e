# The module access library's twelve operations, in the order of
# modlib/ModuleAccess.h: the one list that the shared library's version
# script, DIRORO.def, the list the library's code and tests see
# (module_operations.h) and the Windows build's export check are made from.
set(TRELVIK_MODULE_OPERATIONS
  uart_Open
  uart_Close
  qel_WriteAO
  qel_ReadAO
  qel_WriteModulePowerOnValueAO
  qel_ReadModulePowerOnValueAO
  qel_WriteModuleSafeValueAO
  qel_ReadModuleSafeValueAO
  qel_SetModuleWDTConfig
  qel_GetModuleWDTConfig
  qel_ResetModuleWDT
  qel_RefreshModuleWDT)
