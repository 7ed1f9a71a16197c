// The maker's addresses the interface names (the back end allows opening pages below the site only).
export const MAKER_SITE = "https://lumivox.app";
export const RELEASE_HISTORY_URL = `${MAKER_SITE}/releases`;
export const SUPPORT_ADDRESS = "support@lumivox.app";
export const MAKER_NAME = "Vorozarediz";
