// ssfcat: converts Enable SpreadSheet files into the converter library's
// formats (--list-formats names them).  main parses the command line and
// hands over to the converter library through run.cpp.
#include <signal.h>

#include "options.h"
#include "run.h"

namespace {

ssfreader::StopToken gStop;

// Ctrl-C or a termination request stops the read at the next check; an
// output file in progress is then removed.  A second signal ends the
// process at once (the handler resets itself).  System calls the signal
// lands in are restarted, so a read or write never fails for it.
void OnStopSignal(int) { gStop.Stop(); }

// Installed first of all, so that a signal at any moment, parsing and
// gathering the inputs included, ends the run with 130.
void InstallStopSignals() {
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    stop.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

int Run(const ssfcat::CatOptions& options) {
    if (options.info) return ssfcat::RunInfo(options, &gStop);
    if (!options.batch.outputDirectory.empty())
        return ssfcat::RunBatch(options.inputs, options.places, options.batch, options.convert,
                                &gStop);
    return ssfcat::RunConvert(options, &gStop);
}

int Main(int argc, char** argv) {
    ssfcat::CatOptions options;
    if (auto r = ssfcat::ParseCommandLine(argc, argv, &options); !r) return ssfcat::EndRun(r);
    if (options.help) return 0;
    if (options.version) return ssfcat::RunVersion(options);
    if (options.listFormats) return ssfcat::RunListFormats();
    if (auto r = ssfcat::PrepareInputs(&options); !r) return ssfcat::EndRun(r);
    // A closed pipe then shows as EPIPE on the write: the run stops,
    // cleans up, and ends by SIGPIPE after all (EndAsClosedPipe).
    signal(SIGPIPE, SIG_IGN);
    return Run(options);
}

}  // namespace

int main(int argc, char** argv) {
    InstallStopSignals();
    int code = Main(argc, argv);
    // A run a signal reached says so, whatever it was doing when it came.
    return gStop.stopped() ? static_cast<int>(ssfreader::Status::Interrupted) : code;
}
