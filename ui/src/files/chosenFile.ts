// A write that failed at a file the user chose in a save dialog (the plug-in's), which may lie
// elsewhere and have another name than the one proposed: its refusal names that file and folder.
export class ChosenFileError extends Error {
  constructor(
    message: string,
    readonly path: string,
  ) {
    super(message);
  }
}
