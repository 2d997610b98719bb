// Security calls: the second factor and app passwords for other mail programs.
import type {
  AppPasswordCreated,
  AppPasswordState,
  RecoveryCodesResponse,
  TwoFactorEnableRequest,
  TwoFactorSetup,
  TwoFactorStatus,
} from '../../../types/dedi';
import * as S from '../../../types/schemas';
import { get, send } from './calls';

export const securityApi = {
  // Second factor.
  getTwoFactorStatus(): Promise<TwoFactorStatus | null> {
    return get('/two-factor', S.TwoFactorStatus);
  },
  setupTwoFactor(): Promise<TwoFactorSetup | null> {
    return send('POST', '/two-factor/setup', undefined, S.TwoFactorSetup);
  },
  enableTwoFactor(request: TwoFactorEnableRequest): Promise<RecoveryCodesResponse | null> {
    return send(
      'POST',
      '/two-factor/enable',
      { enrollmentToken: request.enrollmentToken, code: request.code, password: request.password },
      S.RecoveryCodesResponse,
    );
  },
  disableTwoFactor(code: string): Promise<unknown> {
    return send('POST', '/two-factor/disable', { code });
  },
  regenerateRecoveryCodes(code: string): Promise<RecoveryCodesResponse | null> {
    return send('POST', '/two-factor/recovery-codes', { code }, S.RecoveryCodesResponse);
  },

  // App passwords for other mail programs.
  getAppPasswords(): Promise<AppPasswordState | null> {
    return get('/app-passwords', S.AppPasswordState);
  },
  createAppPassword(label: string, password: string): Promise<AppPasswordCreated | null> {
    return send('POST', '/app-passwords', { label, password }, S.AppPasswordCreated);
  },
  revokeAppPassword(id: number): Promise<AppPasswordState | null> {
    return send('DELETE', `/app-passwords/${id}`, undefined, S.AppPasswordState);
  },
  setAppPasswordPolicy(requireAppPassword: boolean, password: string): Promise<AppPasswordState | null> {
    return send('POST', '/app-passwords/policy', { requireAppPassword, password }, S.AppPasswordState);
  },
};
