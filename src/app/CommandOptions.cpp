/*
 * Matches an argument list against a table of registered options. Registration appends entries and
 * indexes their spellings in a hash, so a name and its aliases lead to the same position. Parsing
 * clears the previous results but keeps the table, then sorts the words into recorded options,
 * positionals, unknown words and options lacking a value. The lookups and the printing only read
 * that state, so registration has to come first.
 */
#include "CommandOptions.h"

#include <QFileInfo>

void CommandOptions::addSection(const QString& title)
{
    sections.append(title);
}

void CommandOptions::add(const QString& name, const QString& helpText, ParamType type, int group)
{
    Option option;
    option.name = name;
    option.helpText = helpText;
    option.type = type;
    option.group = group;
    // Is -1 for an option registered before the first addSection, which the usage listing prints
    // without a title.
    option.section = int(sections.size()) - 1;
    byName.insert(name, int(options.size()));
    options.append(option);
}

void CommandOptions::alias(const QString& name, const QString& aliasName)
{
    const int index = indexOf(name);
    // An alias for an unregistered name, or one already in use, is dropped silently, so add() must
    // come first.
    if (index < 0 || byName.contains(aliasName))
        return;
    options[index].aliases.append(aliasName);
    byName.insert(aliasName, index);
}

int CommandOptions::indexOf(const QString& name) const
{
    return byName.value(name, -1);
}

void CommandOptions::record(int index, const QString& value)
{
    Option& option = options[index];
    if (option.group >= 0) {
        // Within an exclusive group the option given last wins.
        for (int i = 0; i < options.size(); ++i) {
            if (i != index && options[i].group == option.group && options[i].count > 0) {
                options[i].count = 0;
                options[i].value.clear();
                // The displaced option also leaves the list of given names: with a and b in one
                // group, "--a 1 --b 2" ends with only b in it and count("a") at 0.
                given.removeAll(options[i].name);
            }
        }
    }
    // Stores the registered name even when an alias was typed, and only once however often the
    // option repeats.
    if (option.count++ == 0)
        given.append(option.name);
    option.value = value;
}

void CommandOptions::parse(const QStringList& arguments)
{
    for (Option& option : options) {
        option.count = 0;
        option.value.clear();
    }
    positionals.clear();
    given.clear();
    unknownWords.clear();
    missingValues.clear();
    programName = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();

    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // The size test makes an empty argument a positional, as it does a lone "-".
        if (optionsEnded || word.size() < 2 || !word.startsWith(QLatin1Char('-'))) {
            positionals.append(word);
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }

        QString name;
        QString inlineValue;
        bool hasInlineValue = false;
        if (word.startsWith(QLatin1String("--"))) {
            name = word.mid(2);
            // Splits at the first equals sign only: "--x=a=b" gives x the value "a=b", and "--x="
            // gives it an empty value without taking the next argument.
            const int eq = name.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                inlineValue = name.mid(eq + 1);
                name.truncate(eq);
                hasInlineValue = true;
            }
        } else if (word.size() == 2) {
            name = word.mid(1);  // "-h": one dash before a one-letter name
        }

        const int index = name.isEmpty() ? -1 : indexOf(name);
        // An empty name covers words such as "-abc" and "--=5"; a flag given a value, like
        // "--flag=1", is rejected as a whole word.
        if (index < 0 || (hasInlineValue && options[index].type == NoValue)) {
            unknownWords.append(word);
            continue;
        }
        if (options[index].type == NoValue) {
            record(index, QString());
        } else if (hasInlineValue) {
            record(index, inlineValue);
        } else if (i + 1 < arguments.size()) {
            record(index, arguments[++i]);
        } else {
            // Nothing is recorded here, so an earlier value of the same option stays in force.
            missingValues.append(word);
        }
    }
}

int CommandOptions::count(const QString& name) const
{
    const int index = indexOf(name);
    return index < 0 ? 0 : options[index].count;
}

QVariant CommandOptions::value(const QString& name) const
{
    const int index = indexOf(name);
    // The count, not the text, decides: an option given with an empty value still returns a valid
    // QVariant.
    if (index < 0 || options[index].count == 0)
        return QVariant();
    return QVariant(options[index].value);
}

bool CommandOptions::showUnrecognizedWarning(QTextStream& stream) const
{
    const QString program = programName.isEmpty() ? QStringLiteral("karvel") : programName;
    if (!unknownWords.isEmpty()) {
        stream << program << ": unrecognized parameters: " << unknownWords.join(QLatin1Char(' ')) << '\n';
        stream.flush();
    }
    for (const QString& word : missingValues) {
        stream << program << ": " << word << " requires a parameter" << '\n';
        stream.flush();
    }
    return !unknownWords.isEmpty() || !missingValues.isEmpty();
}

void CommandOptions::showUsage(QTextStream& stream) const
{
    auto spelling = [](const QString& name) {
        return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    };
    QStringList names;
    int width = 0;
    for (const Option& option : options) {
        QStringList all{spelling(option.name)};
        for (const QString& alias : option.aliases)
            all.append(spelling(alias));
        QString text = all.join(QStringLiteral(", "));
        if (option.type != NoValue)
            text += QStringLiteral(" <value>");
        // Measured over all options before anything is printed, so the help texts line up across
        // sections; a longest entry of 15 characters puts them 17 after the indent.
        width = qMax(width, int(text.size()));
        names.append(text);
    }

    // Lower than any stored section, so the first option always starts a new block, even one whose
    // section is -1.
    int section = -2;
    for (int i = 0; i < options.size(); ++i) {
        const Option& option = options[i];
        if (option.section != section) {
            section = option.section;
            stream << '\n';
            if (section >= 0)
                stream << sections[section] << ":\n";
        }
        stream << "  " << names[i].leftJustified(width + 2) << option.helpText << '\n';
        stream.flush();
    }
}
