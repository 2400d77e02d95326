// pathmere's entry point: the application object does everything.
#include "buildpackage/pathmere/pathmere_app.h"

int main() {
    pathmere::CPathmere app;
    return platform::RunApplication(app);
}
