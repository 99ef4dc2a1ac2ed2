// Runs a program against a fresh emulator: argv[1] is called with the emulator's host and port,
// and with the log and registry pointed into a temporary folder.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "emulator.h"
#include "models.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    emu::Emulator e;
    emu::Profile p;
    p.maxPathNumber = 2;
    p.paths = {emu::Path{}, emu::Path{}};
    e.setProfile(p);
    emu::attachAllModels(e);
    char tmpl[] = "/tmp/telma-run-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    std::string dir = tmpl;
    setenv("TELMA_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    setenv("TELMA_APPDATA", dir.c_str(), 1);
    setenv("TELMA_WINDIR", dir.c_str(), 1);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::string port = std::to_string(e.port());
        execl(argv[1], argv[1], e.host().c_str(), port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string cleanup = "rm -rf '" + dir + "'";
    (void)system(cleanup.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
