// SPDX-License-Identifier: MIT
#include "DriverApi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <dlfcn.h>

namespace {

template <typename F>
bool bind(void *handle, F &f, const char *name, QString *missing)
{
    // dlsym knows nothing of types, so the signature declared for the member must match the
    // exported function's.
    f = reinterpret_cast<F>(::dlsym(handle, name));
    if (!f)
        *missing = QString::fromLatin1(name);
    return f != nullptr;
}

}  // namespace

DriverApi::~DriverApi()
{
    if (m_handle)
        ::dlclose(m_handle);
}

QString DriverApi::defaultPath()
{
    // Run from its build folder the host takes the library built with it;
    // installed, it leaves the search to the dynamic linker (its run path
    // names the installed library folder).
    const bool inBuildTree = QDir(QCoreApplication::applicationDirPath())
                                 == QDir(QStringLiteral(ZENTOR_HOST_BUILD_DIR));
    return inBuildTree ? QStringLiteral(ZENTOR_BUILT_LIBRARY) : QStringLiteral("libZentor_Electric.so.1");
}

bool DriverApi::load(const QString &path, QString *error)
{
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        *error = QString::fromLocal8Bit(::dlerror());
        return false;
    }
    QString missing;
    const bool ok = bind(m_handle, SetComInfo, "SetComInfo", &missing)
        && bind(m_handle, RegistCallBackFuncIntf, "RegistCallBackFuncIntf", &missing)
        && bind(m_handle, ComCommunication, "ComCommunication", &missing)
        && bind(m_handle, DataCom, "DataCom", &missing)
        && bind(m_handle, GetDriverReturnValue, "GetDriverReturnValue", &missing)
        && bind(m_handle, ReCreatReadVarList, "ReCreatReadVarList", &missing)
        && bind(m_handle, AddListReadVar, "AddListReadVar", &missing)
        && bind(m_handle, AddListOnceReadVar, "AddListOnceReadVar", &missing)
        && bind(m_handle, GetRegisterData, "GetRegisterData", &missing)
        && bind(m_handle, SetRegisterData, "SetRegisterData", &missing)
        && bind(m_handle, CheckAddrCorrect, "CheckAddrCorrect", &missing)
        && bind(m_handle, AddrStringToInt, "AddrStringToInt", &missing)
        && bind(m_handle, m_object, "PLC_driver", &missing);
    if (!ok)
        *error = QStringLiteral("%1 has no entry point %2").arg(path, missing);
    return ok;
}

QList<RW_VAR> DriverApi::cyclicList() const
{
    if (!m_object)
        return QList<RW_VAR>();
    const QMutexLocker lock(&m_object->listMutex);
    return m_object->readList;
}
