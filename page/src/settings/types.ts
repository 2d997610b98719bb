// What every settings tab receives from the settings frame.
import type { Folder, User } from '../../../types/dedi';

export interface SettingsTabProps {
  user: User | null;
  folders: Folder[];
  /** Hands the controller an updated user record, which it stores and shows everywhere. */
  onSave: (user: User) => void;
}
