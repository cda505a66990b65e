// The sentence the practice window shows when its script cannot be loaded.
export const practiceCouldNotOpenWords = (noun: string) =>
  `Practice could not be opened on this ${noun}. Your real jobs are not affected.`;
