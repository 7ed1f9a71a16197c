// The back end's commands the page sends, by name, each with the part of the back end that answers
// it. `invoke` (./shell.ts) takes only these names, so a misspelt command fails to compile; the
// plug-in's panel answers the same names with its native functions (./plugin.ts).

export type CommandDomain = "engine" | "audio" | "midi" | "media" | "files" | "dialog" | "opener" | "window" | "menu" | "updates";

export const COMMANDS = {
  plan_generate_full: "engine",
  cantor_core_info: "engine",

  audio_init: "audio",
  audio_test_tone: "audio",
  audio_play_arrangement: "audio",
  audio_stop_arrangement: "audio",
  audio_set_playback_click: "audio",
  audio_set_master_volume: "audio",
  audio_preview_note: "audio",
  audio_note_off_live: "audio",
  audio_metronome_click: "audio",

  midi_list_inputs: "midi",
  midi_start: "midi",
  midi_set_monitoring: "midi",
  midi_stop: "midi",

  media_set_now_playing: "media",
  media_set_playback: "media",
  media_clear: "media",

  fs_read_file: "files",
  fs_write_file: "files",
  fs_exists: "files",
  fs_read_dir: "files",
  fs_remove: "files",
  fs_rename: "files",
  fs_mkdir: "files",
  path_app_config_dir: "files",
  path_documents_dir: "files",
  path_downloads_dir: "files",
  take_opened_files: "files",
  read_dropped_import_file: "files",
  start_midi_drag_export: "files",

  // The browser bridge has no window for these: the page shows them (../files/pageDialogs.ts).
  dialog_open: "dialog",
  dialog_save: "dialog",
  dialog_ask: "dialog",
  dialog_confirm: "dialog",
  dialog_message: "dialog",

  opener_open_path: "opener",
  opener_open_url: "opener",

  window_hold_close: "window",
  window_close: "window",
  window_set_theme: "window",
  window_set_zoom: "window",
  process_exit: "window",
  set_document_state: "window",

  sync_view_menu: "menu",
  sync_help_toggles: "menu",
  sync_edit_menu: "menu",
  sync_recent_projects: "menu",

  updater_enabled: "updates",
  updater_check: "updates",
  plugins_in_use: "updates",
  download_update_package: "updates",
  launch_update_package: "updates",
} as const satisfies Record<string, CommandDomain>;

export type CommandName = keyof typeof COMMANDS;

export const isDialogCommand = (command: CommandName): boolean => COMMANDS[command] === "dialog";
