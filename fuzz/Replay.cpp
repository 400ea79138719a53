// SPDX-License-Identifier: MIT
// Runs inputs of a driver fuzz target against the shared library, loaded
// with dlopen as a host loads it: the same target code, its calls going to
// the library's exported entry points and its driver object, the library
// loaded afresh for every input.
//
//   <target>_dlopen LIBRARY INPUT...
//
// Exit status 0 when every input ran; a fault ends the run as it ends the
// fuzz target (a sanitizer report or an invariant's abort).
#include "FuzzSupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <dlfcn.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

struct Library
{
    QByteArray path;
    void *handle = nullptr;
    Zentor_Electric *driver = nullptr;
    bool used = false;
#define ZENTOR_ENTRY(name) decltype(&::name) name = nullptr;
#include "EntryPoints.h"
#undef ZENTOR_ENTRY
};

Library g_lib;

void Fail(const char *what, const char *detail)
{
    std::fprintf(stderr, "replay: %s: %s\n", what, detail ? detail : "");
    std::exit(2);
}

void Load()
{
    g_lib.handle = ::dlopen(g_lib.path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!g_lib.handle)
        Fail("cannot load the library", ::dlerror());
    g_lib.driver = static_cast<Zentor_Electric *>(::dlsym(g_lib.handle, "PLC_driver"));
    if (!g_lib.driver)
        Fail("no PLC_driver in", g_lib.path.constData());
#define ZENTOR_ENTRY(name)                                                                 \
    g_lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(g_lib.handle, #name));        \
    if (!g_lib.name)                                                                       \
        Fail("no entry point " #name " in", g_lib.path.constData());
#include "EntryPoints.h"
#undef ZENTOR_ENTRY
    g_lib.used = false;
}

}  // namespace

namespace fuzz {

Zentor_Electric &Drv()
{
    g_lib.used = true;
    return *g_lib.driver;
}

void ReloadDriver()
{
    if (!g_lib.used)
        return;
    ::dlclose(g_lib.handle);
    // The next load must run the library's initialiser again, or the input
    // would start from the last one's state.
    if (::dlopen(g_lib.path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        Fail("the library stayed loaded after dlclose", g_lib.path.constData());
    Load();
}

}  // namespace fuzz

// The entry points the target calls, forwarded to the loaded library's.
extern "C" {
void SetComInfo(COM_INFO *info) { g_lib.used = true, g_lib.SetComInfo(info); }
void FlashLocalRegister(void *area, qint32 p1, qint32 p2) { g_lib.used = true, g_lib.FlashLocalRegister(area, p1, p2); }
void RegistCallBackFuncIntf(ComCallBackFunc f, quint32 p) { g_lib.used = true, g_lib.RegistCallBackFuncIntf(f, p); }
Protocol *ComCommunication() { return g_lib.used = true, g_lib.ComCommunication(); }
qint32 DataCom(QByteArray *reply) { return g_lib.used = true, g_lib.DataCom(reply); }
qint32 GetDriverReturnValue(qint32 t, qint32 f) { return g_lib.GetDriverReturnValue(t, f); }
qint32 AddListReadVar(RW_VAR *v) { return g_lib.used = true, g_lib.AddListReadVar(v); }
qint32 AddListWriteVar(RW_VAR *v) { return g_lib.used = true, g_lib.AddListWriteVar(v); }
qint32 ReCreatReadVarList(QList<Keyboard> *l) { return g_lib.used = true, g_lib.ReCreatReadVarList(l); }
qint32 AddListOnceReadVar(RW_VAR *v) { return g_lib.used = true, g_lib.AddListOnceReadVar(v); }
qint32 GetRegisterData(QString k, qint32 s, qint32 st, QByteArray *o, qint32 c)
{
    return g_lib.used = true, g_lib.GetRegisterData(k, s, st, o, c);
}
qint32 SetRegisterData(QString k, qint32 s, qint32 st, QByteArray *v, qint32 c)
{
    return g_lib.used = true, g_lib.SetRegisterData(k, s, st, v, c);
}
QString CheckAddrCorrect(QString k, QString a, qint32 *n, qint32 span, qint32 lang, qint32 type)
{
    return g_lib.CheckAddrCorrect(k, a, n, span, lang, type);
}
qint32 AddrStringToInt(QString k, QString a) { return g_lib.AddrStringToInt(k, a); }
QString AddrMutilCopy(QString k, qint32 s, qint32 c, qint32 step, QStringList &t, QVector<qint32> &n, qint32 lang)
{
    return g_lib.AddrMutilCopy(k, s, c, step, t, n, lang);
}
void SpecialRegisterSave(QByteArray *reply, quint16 *area) { g_lib.used = true, g_lib.SpecialRegisterSave(reply, area); }
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LIBRARY INPUT...\n", argv[0]);
        return 2;
    }
    g_lib.path = QFile::encodeName(QString::fromLocal8Bit(argv[1]));
    Load();
    LLVMFuzzerInitialize(&argc, &argv);
    for (int i = 2; i < argc; ++i) {
        QFile f(QString::fromLocal8Bit(argv[i]));
        if (!f.open(QIODevice::ReadOnly))
            Fail("cannot read", argv[i]);
        const QByteArray input = f.readAll();
        QElapsedTimer clock;
        clock.start();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        std::fprintf(stderr, "replay: %s (%d bytes) through dlopen of %s: %.3f ms\n", argv[i], int(input.size()),
                     argv[1], clock.nsecsElapsed() / 1e6);
    }
    std::fprintf(stderr, "replay: %d inputs ran\n", argc - 2);
    return 0;
}
