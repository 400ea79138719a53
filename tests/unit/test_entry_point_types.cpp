// SPDX-License-Identifier: MIT
// The function types the installed header gives for dlsym are those of the
// entry points themselves: a host that casts a symbol to one calls the
// function as it is declared.
#include "DriverFixture.h"

#include <type_traits>

#define SAME_TYPE(name) static_assert(std::is_same<name##Func, decltype(&name)>::value, #name "Func")
SAME_TYPE(SetComInfo);
SAME_TYPE(FlashLocalRegister);
SAME_TYPE(RegistCallBackFuncIntf);
SAME_TYPE(ComCommunication);
SAME_TYPE(DataCom);
SAME_TYPE(GetDriverReturnValue);
SAME_TYPE(AddListReadVar);
SAME_TYPE(AddListWriteVar);
SAME_TYPE(ReCreatReadVarList);
SAME_TYPE(AddListOnceReadVar);
SAME_TYPE(GetRegisterData);
SAME_TYPE(SetRegisterData);
SAME_TYPE(CheckAddrCorrect);
SAME_TYPE(AddrStringToInt);
SAME_TYPE(AddrMutilCopy);
SAME_TYPE(SpecialRegisterSave);
#undef SAME_TYPE

// Called through the types, the entry points work as named.
TEST_F(DriverTest, EntryPointsCalledThroughTheirFunctionTypes)
{
    const GetDriverReturnValueFunc code = &GetDriverReturnValue;
    EXPECT_EQ(code(3, 2), 44);
    const AddrStringToIntFunc number = &AddrStringToInt;
    EXPECT_EQ(number(QStringLiteral("X"), QStringLiteral("17")), 15);
    const AddListReadVarFunc add = &AddListReadVar;
    RW_VAR v = Var("D", 0, 1);
    EXPECT_EQ(add(&v), 1);
    const ComCommunicationFunc poll = &ComCommunication;
    Protocol *p = poll();
    ASSERT_NE(p, nullptr);
    QByteArray reply = Reply(Text("1234"));
    const DataComFunc answer = &DataCom;
    EXPECT_EQ(answer(&reply), 1);
}
