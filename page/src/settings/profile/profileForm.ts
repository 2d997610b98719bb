// The profile form's rules: its values from the user record, when it is dirty, and the avatar's
// letter.
import type { User } from '../../../../types/dedi';

export interface ProfileValues {
  name: string;
  signature: string;
  photo: string;
  recoveryEmail: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function profileValues(user: Partial<User> | null | undefined): ProfileValues {
  return {
    name: text(user?.name),
    signature: text(user?.signature),
    photo: text(user?.photo),
    recoveryEmail: text(user?.recoveryEmail),
  };
}

export function isDirty(values: ProfileValues, user: Partial<User> | null | undefined): boolean {
  const saved = profileValues(user);
  return (Object.keys(saved) as (keyof ProfileValues)[]).some((key) => values[key] !== saved[key]);
}

// The first character (not UTF-16 unit) of the name, else of the address, else "W", upper-cased.
export function avatarInitial(name: string, email: string): string {
  const source = name.trim() || email.trim() || 'W';
  return Array.from(source)[0]!.toUpperCase();
}
