// SPDX-License-Identifier: MIT
// The virtual PLC's command-line options, shared by zentor-vplc (--seed,
// --faults, ...) and zentor-host (--vplc-seed, --vplc-faults, ...), so both
// take the same values and say the same things about them.
#ifndef SIM_SERVER_OPTIONS_H
#define SIM_SERVER_OPTIONS_H

#include "ServerSetup.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

class ServerOptions
{
public:
    // Options named `prefix` + name ("vplc-" for the host), each help text
    // led by `lead` ("Virtual PLC: ").
    ServerOptions(const QString &prefix, const QString &lead);

    void addTo(QCommandLineParser &parser) const;

    // Fills `setup` from what was given (the rest stays as it is); false
    // with the reason for a value out of range, an unknown fault, --faults
    // without --fault-rate, or an option that does not go with --replay.
    bool read(const QCommandLineParser &parser, ServerSetup *setup, QString *error) const;

    // The given options, as "--name", in the order they were declared.
    QStringList given(const QCommandLineParser &parser) const;

    // "--" + prefix + name.
    QString flag(const char *name) const;

private:
    QCommandLineOption make(const char *name, const QString &help, const char *value = nullptr) const;

    QString m_prefix;
    QString m_lead;
    QList<QCommandLineOption> m_options;
};

#endif
