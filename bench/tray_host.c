/* A stand-in system tray under Xvfb, for benchmarks and tests: owns the tray selection of screen 0
 * so that applications show their tray icon (and may hide their window to it), then waits to be
 * killed. Nothing here draws. Each dock request prints "docked WINDOW" on stdout; with
 * TRAY_HOST_CLICK set, the icon is then clicked once with the left button, as a user would. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
    xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return a;
}

int main(void) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(NULL, &screenNumber);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "tray_host: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    char name[64];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screenNumber);
    const xcb_atom_t selection = atom(c, name);
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, NULL);
    xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);

    xcb_client_message_event_t manager;
    memset(&manager, 0, sizeof manager);
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = atom(c, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = owner;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, (const char*)&manager);
    xcb_flush(c);

    const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const int click = getenv("TRAY_HOST_CLICK") != NULL;
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(c)) != NULL) {
        const xcb_client_message_event_t* message = (const xcb_client_message_event_t*)event;
        /* SYSTEM_TRAY_REQUEST_DOCK is opcode 0; the icon's window is the third word. */
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == opcode &&
            message->data.data32[1] == 0) {
            const xcb_window_t icon = message->data.data32[2];
            printf("docked 0x%x\n", icon);
            fflush(stdout);
            if (click) {
                uint8_t kinds[2] = {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE};
                for (int i = 0; i < 2; ++i) {
                    xcb_button_press_event_t button;
                    memset(&button, 0, sizeof button);
                    button.response_type = kinds[i];
                    button.detail = 1;
                    button.root = screen->root;
                    button.event = icon;
                    button.event_x = 4;
                    button.event_y = 4;
                    button.same_screen = 1;
                    button.state = i == 1 ? XCB_BUTTON_MASK_1 : 0;
                    xcb_send_event(c, 0, icon, i == 0 ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                                   (const char*)&button);
                }
                xcb_flush(c);
            }
        }
        free(event);
    }
    xcb_disconnect(c);
    return 0;
}
