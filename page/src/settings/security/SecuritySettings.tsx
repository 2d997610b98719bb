// The Security tab: the two-factor card, then the app-password cards. Each card runs one action at a
// time and keeps the secrets it shows in its own state, gone when the tab is left.
import { api } from '../../api/api';
import type { SettingsTabProps } from '../types';
import { AppPasswordCards, type AppPasswordService } from './AppPasswordCards';
import { TwoFactorCard, type TwoFactorService } from './TwoFactorCard';

export type SecurityService = TwoFactorService & AppPasswordService;

export function SecuritySettings({ user, service = api }: SettingsTabProps & { service?: SecurityService }) {
  return (
    <>
      <TwoFactorCard service={service} email={user?.email || undefined} />
      <AppPasswordCards service={service} />
    </>
  );
}
