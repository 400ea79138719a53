// SPDX-License-Identifier: MIT
// The driver's exported entry points, one ZENTOR_ENTRY(name) each, for code
// that binds them by name. No include guard: define ZENTOR_ENTRY, include,
// undefine.
ZENTOR_ENTRY(SetComInfo)
ZENTOR_ENTRY(FlashLocalRegister)
ZENTOR_ENTRY(RegistCallBackFuncIntf)
ZENTOR_ENTRY(ComCommunication)
ZENTOR_ENTRY(DataCom)
ZENTOR_ENTRY(GetDriverReturnValue)
ZENTOR_ENTRY(AddListReadVar)
ZENTOR_ENTRY(AddListWriteVar)
ZENTOR_ENTRY(ReCreatReadVarList)
ZENTOR_ENTRY(AddListOnceReadVar)
ZENTOR_ENTRY(GetRegisterData)
ZENTOR_ENTRY(SetRegisterData)
ZENTOR_ENTRY(CheckAddrCorrect)
ZENTOR_ENTRY(AddrStringToInt)
ZENTOR_ENTRY(AddrMutilCopy)
ZENTOR_ENTRY(SpecialRegisterSave)
