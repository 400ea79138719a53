// Internal operations of the driver: free functions over PLC_driver. They are
// hidden from the host by the linker script; the unit tests call them.
#ifndef DRIVER_INTERNAL_H
#define DRIVER_INTERNAL_H

#include "driver/Zentor_Electric.h"
#include "image/RegisterKinds.h"

// Scheduler.
void quiryReadFinish(QList<RW_VAR> &list);
qint32 DealDataOfLocalArea(const QByteArray *reply, qint32 length);

// Frame builders. Each appends the frames of one request to protocolList.
// AppendPendingFrame gives the record of a new frame at the end of the list,
// which may be a finished one's: the caller sets every member. The head's
// record leaves the list through RemovePendingHead once its reply is taken.
// SetFrames reports the frames of the request just built in COM_INFO
// (frameTotal, frameDone 0).
Protocol &AppendPendingFrame();
void RemovePendingHead();
void SetFrames(int frames);
void ReadRegister(const RW_VAR *var);
void ReadBool(const RW_VAR *var);
void ReadAnalog(const RW_VAR *var);
void WriteRegister(const RW_VAR *var);
void WriteBool(const RW_VAR *var);
void WriteAnalog(const RW_VAR *var);

// Reply validation and storing.
qint32 CheckGetData(const QByteArray *reply, qint32 length);
void SaveToLocalDataErea(const QByteArray *reply);
void SaveBitToUC(const QByteArray *reply, Area<quint8> area);
void SaveWordToUS(const QByteArray *reply, Area<quint16> area);
void SaveWordToUI(const QByteArray *reply, Area<quint32> area);

// Writing values into the image.
void WriteDataToLocal(const RW_VAR *var);
void SetBitToUC(qint32 start, Area<quint8> area, const QByteArray *value, qint32 count);
void SetBitToUS(qint32 start, Area<quint16> area, const QByteArray *value, qint32 count);
void SetWordToUS(qint32 start, Area<quint16> area, const QByteArray *value, qint32 count);
void SetWordToUI(qint32 start, Area<quint32> area, const QByteArray *value, qint32 count);

// Reading values for the host.
void GetBitFromUC(QByteArray &out, Area<quint8> area, qint32 start, qint32 count);
void GetBitFromUS(QByteArray &out, Area<quint16> area, qint32 start, qint32 count);
void GetWordFromUS(QByteArray &out, Area<quint16> area, qint32 start, qint32 count);
void GetWordFromUI(QByteArray &out, Area<quint32> area, qint32 start, qint32 count);

// Read-list building.
// Cuts a variable of count units into pieces of at most limit units, each
// starting step further on.
void WhetherGroup(qint32 count, qint32 limit, RW_VAR &templ, QList<RW_VAR> &staging, qint32 step);

// Address services.
qint32 fn_checkAddrType(QString &message, QString regType, qint32 language, qint32 addrType);
// first: the kind's first address; entries before it are replaced by it.
qint32 Dec_MultiCopy(QStringList &texts, QVector<qint32> &numbers, qint32 base, qint32 entriesPlusOne,
                     qint32 step, qint32 largest, QString replacement, qint32 first = 0);

// The largest number of units one host access or request handles: the whole
// 64 KiB address space of the PLC. Larger counts are cut to it, so no
// argument can make the driver allocate without bound.
constexpr qint32 kMaxAccessUnits = 65536;

#endif
