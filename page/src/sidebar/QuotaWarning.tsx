// The storage warning above the compose button: from 70% of a limited mailbox, critical from 90%,
// with a way to the free-up-space dialog. A mailbox without a limit never warns.
import { useId, type CSSProperties } from 'react';
import type { Quota } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';

export const QUOTA_WARNING_PERCENT = 70;
export const QUOTA_CRITICAL_PERCENT = 90;

export type QuotaLevel = 'none' | 'warning' | 'critical';

export function quotaLevel(quota: Pick<Quota, 'limitBytes' | 'usedPercent'> | null | undefined): QuotaLevel {
  if (!quota || typeof quota.limitBytes !== 'number' || !(quota.limitBytes > 0)) return 'none';
  const pct = quota.usedPercent;
  if (typeof pct !== 'number' || !Number.isFinite(pct) || pct < QUOTA_WARNING_PERCENT) return 'none';
  return pct >= QUOTA_CRITICAL_PERCENT ? 'critical' : 'warning';
}

export interface QuotaWarningProps {
  quota: Pick<Quota, 'limitBytes' | 'usedPercent'> | null | undefined;
  onOpenCleanup: () => void;
}

export function QuotaWarning({ quota, onOpenCleanup }: QuotaWarningProps) {
  useLocale();
  const titleId = useId();
  const level = quotaLevel(quota);
  if (level === 'none' || !quota) return null;
  const pct = Math.round(quota.usedPercent);
  const filled = Math.min(quota.usedPercent, 100);
  const critical = level === 'critical';
  const fill: CSSProperties = { width: `${filled}%` };

  return (
    <section
      className={critical ? 'quota-warning quota-warning--critical' : 'quota-warning quota-warning--warning'}
      // Named by its title: Settings → Advanced has a "Storage" section of its own.
      aria-labelledby={titleId}
    >
      <div className="quota-warning__head">
        <Icon name="exclamation-triangle" className="quota-warning__icon" />
        <h3 className="quota-warning__title" id={titleId}>
          {critical ? translate('Storage almost full') : translate('Storage is filling up')}
        </h3>
      </div>
      <div
        className="quota-warning__meter"
        role="meter"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={filled}
        aria-label={translate('Storage used')}
      >
        <div className={`quota-warning__fill ${critical ? 'is-critical' : 'is-warning'}`} style={fill} />
      </div>
      <p className="quota-warning__text">
        {translate('{pct}% of your storage is used. New mail may stop arriving once it is full.', { pct })}{' '}
        <button type="button" className="text-link quota-warning__more" onClick={onOpenCleanup}>
          {translate('More')}
        </button>
      </p>
    </section>
  );
}
