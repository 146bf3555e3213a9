// Starting a private Xvfb: "-displayfd" makes the server write its display number once it
// accepts connections, so the test waits for exactly that instead of sleeping.
#include "dialog_gtk_display.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dialogtest {

namespace {

// Ended when the test program exits, after every test has let go of the display.
class PrivateXvfb {
  public:
    ~PrivateXvfb() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool Start() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return false;
        }
        // Everything the child needs is made before fork: after it, only system calls.
        const std::string fd = std::to_string(pipeFds[1]);
        const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp",      nullptr};
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            RunServer(argv, pipeFds, parent);
        }
        close(pipeFds[1]);
        if (m_pid < 0) {
            m_pid = 0;
            close(pipeFds[0]);
            return false;
        }
        std::string number;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(pipeFds[0]);
        if (number.empty()) {
            return false;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

  private:
    // In the child: the server ends with this program even when the program is killed, and
    // its output (the probing of display numbers) stays out of the test log.
    [[noreturn]] static void RunServer(const char* const* argv, const int* pipeFds, pid_t parent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(1);
        }
        close(pipeFds[0]);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }

    pid_t m_pid = 0;
};

bool InitialiseOnce() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        static PrivateXvfb xvfb;
        if (!xvfb.Start()) {
            return false;
        }
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return false;
    }
    // A critical from GTK is a misuse of it (text that is not UTF-8, a wrong widget type):
    // the test fails on the spot rather than printing and going on.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    return true;
}

}  // namespace

bool EnsureGtkDisplay() {
    static const bool available = InitialiseOnce();
    return available;
}

bool SaveWindowPng(GtkWidget* window, const std::string& path) {
    // Drawn once more first, so that its layout is complete when it is drawn here.
    bool drawn = false;
    const gulong handler = g_signal_connect_after(
        window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return FALSE;
        }),
        &drawn);
    gtk_widget_queue_draw(window);
    while (!drawn) {
        gtk_main_iteration();
    }
    g_signal_handler_disconnect(window, handler);

    const int width = gtk_widget_get_allocated_width(window);
    const int height = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace dialogtest
