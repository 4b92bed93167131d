#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <QVector>

// The command-line vocabulary of the program and the parser for it.
//
// Options are written with two dashes ("--delay 200", "--delay=200"); an
// option with a one-letter name may also be written with one dash ("-h").
// An option that takes a value takes the next argument, whatever it looks
// like, so "--delay -500" works. "--" ends the options; a lone "-" is a
// positional argument. Every other word that starts with a dash and names no
// option is unrecognised. A repeated option keeps its last value; of the
// options of one exclusive group only the last one given counts.
class CommandOptions
{
public:
    enum ParamType { NoValue = 0, ValueRequired = 2 };

    // Starts a new section of the usage listing.
    void addSection(const QString& title);
    // Registers an option; group -1 is no group.
    void add(const QString& name, const QString& helpText, ParamType type = NoValue, int group = -1);
    // Makes aliasName a second spelling of the option name.
    void alias(const QString& name, const QString& aliasName);

    // Parses a full argument list; its first element is the program path.
    // Every call starts from scratch.
    void parse(const QStringList& arguments);

    QStringList positional() const { return positionals; }
    // How often the option (by name or alias) was given; 0 when absent.
    int count(const QString& name) const;
    // The last value given, or an invalid QVariant.
    QVariant value(const QString& name) const;
    // Names of all recognised options given, in the order of first use.
    QStringList parameters() const { return given; }
    // The words that named no option, as written.
    QStringList unrecognized() const { return unknownWords; }
    // Options given as the last argument without their value, as written.
    QStringList missingParameters() const { return missingValues; }

    // Writes one warning line for the unrecognised words and one line per
    // option that lacked its value; returns whether there was any.
    bool showUnrecognizedWarning(QTextStream& stream) const;
    // Writes the sectioned option listing, one line per option.
    void showUsage(QTextStream& stream) const;

private:
    struct Option {
        QString name;
        QStringList aliases;
        QString helpText;
        ParamType type = NoValue;
        int group = -1;
        int section = -1;
        int count = 0;
        QString value;
    };

    int indexOf(const QString& name) const;
    void record(int index, const QString& value);

    QVector<Option> options;
    QStringList sections;
    QHash<QString, int> byName;  // names and aliases
    QString programName;
    QStringList positionals;
    QStringList given;
    QStringList unknownWords;
    QStringList missingValues;
};
