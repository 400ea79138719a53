// SPDX-License-Identifier: MIT
// The user messages of the address services, written out here on their own
// so the tests do not take them from the code they check.
#ifndef TEST_ADDRESS_MESSAGES_H
#define TEST_ADDRESS_MESSAGES_H

#include <QString>

struct Msg
{
    const char *zh;
    const char *en;
};

inline const Msg kTypeMismatch{"寄存器和地址类型不匹配!", "The register and address type isn't match!"};
inline const Msg kEmptyText{"寄存器地址不能为空!", "The register address can not be null!"};
inline const Msg kSpaceText{"寄存器地址不能包含空格!", "The register address can not contain spaces!"};
inline const Msg kRangeOctal{"地址格式:ooo, 范围:0~777", "Address Format:ooo, range:0~777"};
inline const Msg kRange8999{"地址格式:dddd, 范围:0~8999", "Address Format:dddd, range:0~8999"};
inline const Msg kRange9000{"地址格式:dddd, 范围:9000~9255", "Address Format:dddd, range:9000~9255"};
inline const Msg kRange999{"地址格式:ddd, 范围:0~999", "Address Format:ddd, range:0~999"};
inline const Msg kRange255{"地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255"};
inline const Msg kRange199{"地址格式:ddd, 范围:0~199", "Address Format:ddd, range:0~199"};
inline const Msg kRange200{"地址格式:ddd, 范围:200~255", "Address Format:ddd, range:200~255"};
inline const Msg kUnknownKind{"无此寄存器!", "Didn't have this register!"};
inline const Msg kCopyQuestion{"复制已超出地址最大限制, 是否继续复制?",
                               "Copy has exceeded the maximum limit of the address, and whether to continue copying?"};

// Languages the tests try: the two with texts and some without.
inline constexpr int kLanguages[] = {0, 1, 2, -1, 100};

// The text a call in that language must give for msg; null msg means none.
inline QString InLanguage(const Msg *msg, int language)
{
    if (!msg)
        return QString();
    if (language == 0)
        return QString::fromUtf8(msg->zh);
    if (language == 1)
        return QString::fromUtf8(msg->en);
    return QString();
}

#endif
