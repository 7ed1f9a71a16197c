// What floats over the workspace from the document body (pickers, menus, dialogs) carries one mark,
// so a layer laid over the whole page, the guided tour's dimming, lets every one of them stand
// above it and take the pointer.
export const FLOATING_SURFACE_ATTRIBUTE = "data-floating-surface";
export const FLOATING_SURFACE = { [FLOATING_SURFACE_ATTRIBUTE]: "" };
export const FLOATING_SURFACE_SELECTOR = `[${FLOATING_SURFACE_ATTRIBUTE}]`;
