/*
 * Initializes the application, creates the form and runs it inside one try block, so an exception
 * that escapes any of these steps is shown and gives status 1.
 */
#include "app/WinMain.h"

#include "app/Unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
        return 1;
    } catch (...) {
        // ShowException is given an Exception, so anything of another type is replaced by an empty
        // one.
        try {
            throw Exception("");
        } catch (Exception& exception) {
            Application->ShowException(&exception);
        }
        return 1;
    }
    return 0;
}
