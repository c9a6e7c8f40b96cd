// The table of every page of the menu: what draws each one, and whether it
// is a dialog drawn over the page beneath it.
#include "frontend/ui/ui.h"

// ORDER fe_page
const ui_page ui_pages[FE_PAGE_COUNT] = {
    {page_main_menu, false},
    {page_paused, false},
    {page_display, false},
    {page_audio, false},
    {page_controls, false},
    {page_player_controllers, false},
    {page_hotkeys, false},
    {page_gameplay, false},
    {page_gadgets, false},
    {page_extras, false},
    {page_about, false},
    {page_save_state, false},
    {page_load_state, false},
    {page_rom_selection, false},
    {page_confirm, true},
    {page_message, true},
    {page_capture, true},
    {page_gadget_editor, false},
    {page_select_version, false},
    {page_rom_configuration, false},
};
