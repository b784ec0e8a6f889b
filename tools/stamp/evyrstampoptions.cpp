/*
 * Builds the single description of the evyr-stamp command line: a table of option rows indexed by
 * option id, the help's texts, and the tool object that joins them. The first call of tool() makes
 * the whole of it, and later calls return the same constant object. Two setters fill a table that
 * is sized beforehand, help() composes the texts, and tool() puts the list of commands in front of
 * the positionals. withAdHocAllowed() works on the raw arguments before they are parsed: it takes
 * out the one value that a certain switch may carry, and reads that switch's name from the same
 * table.
 */
#include "evyrstampoptions.h"

#include "evyrstampnotary.h"

namespace {

using Option = EVyrCommandLine::Option;
using namespace EVyrStampOptions;

// What a run reads and writes: the partners' data, the bundle's files, what it prints.
void setRunOptions(QVector<Option> &options)
{
    // The commands are bits joined with |, so this row belongs to put and verify. batch is left
    // out because its partners' entries come from --partners; verify has both options, one for a
    // single build and one for a batch's output folder.
    options[Agent] = {
        "agent", "FILE",
        QStringLiteral("The partner's entries, {\"all\": {...}, \"languages\": {...}} (\"-\": "
                       "standard input)."),
        Put | Verify};
    options[Partners] = {
        "partners", "FILE",
        QStringLiteral("{\"partners\": [{\"name\": ..., \"all\": ..., \"languages\": ...}]}."),
        Batch | Verify};
    options[Out] = {"out", "DIR", QStringLiteral("The folder of the copies."), Batch};
    options[Keys] = {"keys", "KEY", QStringLiteral("Only this key (repeatable)."), Rm};
    // With no command bits set, a command added later takes this option without a change to the
    // row.
    options[Lang] = {
        "lang", "CODE",
        QStringLiteral("Only this language code (repeatable): one of the module's table (cn, "
                       "en, jp, ...)."),
        0};
    // rm is left out: it writes no new values, so there is nothing a leftover line could shadow.
    options[Fix] = {
        "fix", nullptr,
        QStringLiteral("Also rewrite the lines that would shadow the new values: entries the "
                       "module passes over, and entries it reads from inside comments; and take "
                       "out byte-order marks after the file's own, for which Apple rejects it."),
        Put | Batch};
    // verify is left out because it only reads builds back and has no change to print.
    options[DryRun] = {
        "dry-run", nullptr,
        QStringLiteral("Print the change as a unified diff per file; write nothing."),
        Put | Rm | Batch};
    options[Config] = {
        "config", "FILE",
        QStringLiteral("A host configuration map (JSON); the data center's answers are checked "
                       "too."),
        0};
    // verify takes this too, since a build stamped with --merge can still hold reserved keys that
    // the partner's data does not give. Without the option such keys count as another partner's
    // leftovers.
    options[Merge] = {
        "merge", nullptr,
        QStringLiteral("Keep the reserved keys the partner does not give (by default the "
                       "partner's data replaces all agent data)."),
        Put | Batch | Verify};
    options[FollowLinks] = {
        "follow-links", nullptr,
        QStringLiteral("Write through an agent file, or a folder on the way to it, that is a "
                       "symbolic link to a place inside the bundle (links are refused "
                       "otherwise)."),
        Put | Rm | Batch};
    // Rows are initialized by position, so giving a default in the last place means writing out
    // the macOS flag before it, here false. Rows that need neither stop at the commands.
    options[Format] = {
        "format",
        "FORMAT",
        QStringLiteral("text (default; table is the same), or json: one document on standard "
                       "output, for CI; progress lines go to standard error."),
        0,
        false,
        QStringLiteral("text")};
    options[Quiet] = {"quiet", nullptr,
                      QStringLiteral("No progress lines: only failures, results and the summary."),
                      0};
}

// A batch's copies, the shipping steps and verify's gate.
void setBuildOptions(QVector<Option> &options)
{
    // rm is among the commands because taking entries out changes files under the signature seal
    // just as stamping does, so the bundle needs signing again after it as well.
    options[Sign] = {
        "sign", "IDENTITY",
        QStringLiteral("Sign each stamped bundle again with codesign, keeping the app's "
                       "entitlements and hardened runtime, and verify it (\"-\": ad hoc). "
                       "Refused where codesign is not on PATH."),
        Put | Rm | Batch, true};
    options[Force] = {"force", nullptr, QStringLiteral("Replace a partner's copy made before."),
                      Batch};
    options[SkipExisting] = {
        "skip-existing", nullptr,
        QStringLiteral("Keep a partner's copy made before when its build record matches this "
                       "run (source, data, options, steps) and its files the record; make it "
                       "again otherwise, saying why."),
        Batch};
    options[Notarize] = {
        "notarize", "PROFILE",
        QStringLiteral("With --sign (not ad hoc): notarize each signed bundle (ditto, xcrun "
                       "notarytool submit --keychain-profile PROFILE, then notarytool wait on "
                       "its id) and staple the ticket."),
        Batch, true};
    options[Dmg] = {
        "dmg", nullptr,
        QStringLiteral("Make DIR/<partner>/<bundle name>.dmg beside each finished copy (hdiutil "
                       "create -format UDZO), after signing."),
        Batch, true};
    // For example, 2/3 takes the partners at indexes 1, 4, 7 and so on, those that leave 1 when
    // divided by 3. verify takes the same option so that a job can check just the share it built.
    options[Shard] = {
        "shard", "K/N",
        QStringLiteral("Only the partners whose index in the list is K-1 modulo N, so that N "
                       "jobs of a CI matrix cover the list once."),
        Batch | Verify};
    options[Keychain] = {
        "keychain", "PATH",
        QStringLiteral("With --sign IDENTITY or --notarize: the keychain that holds the signing "
                       "identity (given to codesign) and the notary profile (a CI job's "
                       "temporary keychain, which must be on the search list too)."),
        Put | Rm | Batch, true};
    // The row is a plain switch (no value name), so the parser has no place for the =adhoc form
    // that the help offers. withAdHocAllowed() has to turn that form into the bare switch before
    // the arguments are parsed.
    options[RequireSigned] = {
        "require-signed", nullptr,
        QStringLiteral("An unsigned build fails, and one signed ad hoc; "
                       "--require-signed=adhoc lets one signed ad hoc pass. (A seal on disk is "
                       "checked whole in any case.)"),
        Verify};
    options[RequireNotarized] = {
        "require-notarized", nullptr,
        QStringLiteral("A build needs an accepted notarization, its ticket stapled (a build "
                       "made with --notarize needs it in any case)."),
        Verify};
    options[RequireDmg] = {
        "require-dmg", nullptr,
        QStringLiteral("A build needs its disk image beside it, signed, notarized where asked, "
                       "holding the build as it is (a build made with --dmg needs it in any "
                       "case)."),
        Verify};
    options[Source] = {
        "source", "BUNDLE",
        QStringLiteral("The build must have been made from this source bundle, as it stands "
                       "(by its build record)."),
        Verify};
    // No default is given in the row, because the one the help names depends on the machine's
    // processors and is not a fixed text.
    options[Jobs] = {"jobs", "N",
                     QStringLiteral("Make N partners at once (default: as many as the machine has "
                                    "processors; 1: one after another, in the list's order)."),
                     Batch};
    // The help text and the row's default both come from defaultInFlight, so they cannot drift
    // apart: with 16 the help reads "(default: 16)" and the default is "16". The %1 is filled by
    // arg(), so another numbered placeholder in this text would need a value of its own.
    options[NotaryJobs] = {
        "notary-jobs",
        "N",
        QStringLiteral("With --notarize: at most N submissions to the notary service in "
                       "flight at once (default: %1); each partner is submitted as soon as it "
                       "is signed, and stapled and packaged as soon as it is accepted.")
            .arg(EVyrStampNotary::defaultInFlight),
        Batch,
        false,
        QString::number(EVyrStampNotary::defaultInFlight)};
}

// One row per option, at its id: its name, its value's name (nullptr: a switch), its help, the
// commands that take it (0: every command), whether it runs macOS's own tools, its default.
// --help says the commands and the platform from the same row that the misplaced-option check
// holds the command line to.
QVector<Option> options()
{
    // The setters assign by index into a vector that already has its full length, and operator[]
    // does not grow it. Quiet therefore has to stay the highest id: an option numbered after it
    // would be written past the end unless this size changes too.
    QVector<Option> options(Quiet + 1);
    setRunOptions(options);
    setBuildOptions(options);
    return options;
}

// The help's examples, which run as printed.
void setExamples(EVyrCommandLine::Help *help)
{
    // The file names and partner data given here are the ones the commands below use, so a change
    // to either has to be made in both.
    help->examplesIntro = QStringLiteral(
        "These run as printed in a folder holding a copy of the project's\n"
        "examples/Sample.app and two files: partner.json,\n"
        "{\"all\": {\"HasAgent\": \"1\", \"ChannelString\": \"ACME\"}}, and partners.json,\n"
        "{\"partners\": [{\"name\": \"acme\", \"all\": {\"HasAgent\": \"1\"}}]}.");
    // The order matters to a reader who runs these in turn. put and rm change Sample.app itself,
    // so they stand before batch; verify --source then compares the builds in out with a source
    // that has not changed since. The signed batch writes to a folder of its own, where no copies
    // from the earlier batch are in its way.
    help->examples = {
        {QStringLiteral("evyr-stamp put Sample.app --agent partner.json --fix --dry-run"),
         QStringLiteral(
             "Show the change to each agent file as a diff; write nothing (the sample's\n"
             "Chinese file has a line that would shadow the new values: without --fix\n"
             "the stamp is refused).")},
        {QStringLiteral("evyr-stamp put Sample.app --agent partner.json --fix"),
         QStringLiteral("Stamp one partner's data, and rewrite the lines that would shadow it.")},
        {QStringLiteral("evyr-stamp rm Sample.app"),
         QStringLiteral("Take every agent entry out again.")},
        {QStringLiteral("evyr-stamp batch Sample.app --partners partners.json --out out"),
         QStringLiteral("One copy per partner, out/<name>/Sample.app, with its build record.")},
        {QStringLiteral("evyr-stamp verify out --partners partners.json --source Sample.app"),
         QStringLiteral("The gate before shipping: every build read back against its partner.")},
        {QStringLiteral("evyr-stamp batch Sample.app --partners partners.json --out signed "
                        "--sign - --dmg"),
         QStringLiteral("macOS: each copy signed ad hoc, with a disk image beside it.")},
        {QStringLiteral("evyr-stamp batch MyApp.app --partners partners.json --out dist \\\n"
                        "--sign \"$ID\" --notarize PROFILE --dmg"),
         QStringLiteral(
             "macOS, with a Developer ID identity and a notary profile (xcrun notarytool\n"
             "store-credentials PROFILE): builds ready to ship.")},
    };
}

EVyrCommandLine::Help help()
{
    EVyrCommandLine::Help help;
    help.description = QStringLiteral(
        "Writes a partner's agent entries into a bundle's InfoPlist.strings files, byte for byte\n"
        "where nothing changes, and reads the bundle back through the module.\n\n"
        "  put BUNDLE --agent AGENT.json     stamp one bundle\n"
        "  rm BUNDLE [--keys KEY ...]        take the agent entries out (every reserved key)\n"
        "  batch BUNDLE --partners FILE --out DIR\n"
        "                                    one stamped copy per partner: DIR/<name>/<bundle>\n"
        "  verify BUNDLE --agent AGENT.json  read a finished build back\n"
        "  verify DIR --partners FILE        read every partner's build in DIR back");
    // COMMAND is missing from this list on purpose: tool() puts it in front, once the list of
    // commands that its text is made from exists.
    help.positionals = {
        {QStringLiteral("BUNDLE"),
         QStringLiteral("put, rm: an .app bundle, its Contents folder or its Resources folder; "
                        "batch: the .app bundle; verify: one build in any of the three forms "
                        "(--agent), or a batch's output folder DIR (--partners).")},
    };
    // The exit status 2 is written out as plain text here, while the table below uses the named
    // constants, so a change of those values has to be carried into this sentence by hand.
    help.note = QStringLiteral(
        "The mark before each option's text names the commands that take it; another\n"
        "command refuses it (exit status 2). Options marked macOS run macOS's own tools\n"
        "(codesign, xcrun notarytool and stapler, hdiutil), found on PATH; where they\n"
        "are not, the option is refused before anything is written. --sign and the\n"
        "commands a run without it prints name BUNDLE as given: give the .app itself.");
    help.exitStatuses = {
        {EVyrCommandLine::Done, QStringLiteral("done")},
        {EVyrCommandLine::Fails,
         QStringLiteral("some partners of a batch failed, a bundle stamped but not signed, or a\n"
                        "build that verify finds different")},
        {EVyrCommandLine::Failure,
         QStringLiteral("bad usage, a file that cannot be written safely, a bundle that did not\n"
                        "read back as asked (its files are then as they were), or a batch\n"
                        "refused as a whole (a fault every partner meets, or a signing,\n"
                        "notarization or disk image that failed on the first partner)")},
    };
    // These paths are plain text, not taken from the code that creates the files, so renaming a
    // record, a work folder or a temporary file means changing its entry here as well.
    help.files = {
        {QStringLiteral("DIR/<partner>/<bundle>.app.evyr-build.json"),
         QStringLiteral("A batch's build record, beside each copy and outside its seal: the\n"
                        "source's, the partner data's and the copy's digests, the options, each\n"
                        "step's result; verify and --skip-existing read it.")},
        {QStringLiteral("DIR/<partner>/.evyr-stamp-work-XXXXXX"),
         QStringLiteral("A copy being made, moved into place only when every step has passed; a\n"
                        "later batch into DIR removes those a stopped run left.")},
        {QStringLiteral("<folder>.lproj/.InfoPlist.strings.evyr-stamp-XXXXXX"),
         QStringLiteral("A new agent file being written; put and rm rename it into place whole,\n"
                        "and a rerun removes one an interrupted run left.")},
        {QStringLiteral("<bundle>.app/Contents/_CodeSignature/CodeResources"),
         QStringLiteral("The signature seal: --sign makes it anew; verify checks the agent files\n"
                        "against it (a stamped file changed after signing breaks it).")},
    };
    setExamples(&help);
    help.seeAlso = QStringLiteral("evyr-inspect(1); the project's docs/partner-builds.md.");
    return help;
}

} // namespace

const EVyrCommandLine::Tool &EVyrStampOptions::tool()
{
    // A local static is initialized once, on first use, even when several threads call at the same
    // time. The reference returned stays valid for the rest of the program, so callers need no
    // copy.
    static const EVyrCommandLine::Tool tool = [] {
        EVyrCommandLine::Tool tool {"evyr-stamp",
                                    {QStringLiteral("put"), QStringLiteral("rm"),
                                     QStringLiteral("batch"), QStringLiteral("verify")},
                                    options(),
                                    Format,
                                    help()};
        // This waits until the tool is built because the text is derived from tool.commands; a
        // command added to that list shows up in the help by itself. Prepending puts COMMAND
        // before BUNDLE, the order in which they are typed.
        tool.help.positionals.prepend(
            {QStringLiteral("COMMAND"), EVyrCommandLine::oneOf(tool.commands) + QLatin1Char('.')});
        return tool;
    }();
    return tool;
}

// Returns the arguments with the same number of words in the same order. *allowAdHoc is only ever
// set to true here, never cleared, so the caller has to start it at false.
QStringList EVyrStampOptions::withAdHocAllowed(const QStringList &arguments, bool *allowAdHoc)
{
    // --require-signed=adhoc is --require-signed that lets an ad-hoc signature pass; any other
    // value is left for the parser to refuse.
    const QString plainName =
        QLatin1String("--") + QLatin1String(tool().options.at(RequireSigned).name);
    // The name comes from the option's row, so renaming the switch there keeps this form working.
    // The comparison is with the whole word and minds case: --require-signed=AdHoc does not match
    // and goes on unchanged.
    const QString adHoc = plainName + QLatin1String("=adhoc");
    QStringList plain;
    plain.reserve(arguments.size());
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--")) {
            // Each argument before this one added exactly one word to plain, so plain.size() is
            // the index of "--" itself. With verify, --require-signed=adhoc, --, x the size is 2,
            // and mid(2) appends "--" and x untouched. Words after "--" are operands, so one that
            // looks like the option must not be rewritten. A change that adds or drops words in
            // this loop would break the index.
            plain << arguments.mid(plain.size());
            break;
        }
        if (argument == adHoc) {
            *allowAdHoc = true;
            // The bare switch stays in the list so that the parser still sees --require-signed and
            // applies its own checks, such as refusing it for a command other than verify.
            plain << plainName;
        } else {
            plain << argument;
        }
    }
    return plain;
}
