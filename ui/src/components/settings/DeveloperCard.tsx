// Package format facts for developers, from the library information or their defaults.
import type { LibraryInfo } from '../../lib/types';
import { InfoRow } from './InfoRow';

export function DeveloperCard({ info }: { info: LibraryInfo | null }) {
  return (
    <section className="card settings-card" aria-label="Developer Center">
      <div className="card-title">Developer Center</div>
      <InfoRow label="Package format">velmora</InfoRow>
      <InfoRow label="SDK identifier">
        <code>{info ? info.sdk : 'VLMSDK_v1'}</code>
      </InfoRow>
      <InfoRow label="Schema version">{info ? info.format_version : 1}</InfoRow>
      <InfoRow label="App version">{info ? info.app_version : '1.0.0'}</InfoRow>
      <div className="card-note">
        Velmora packages are an open format: importers written in other programming languages can
        read <code>.velmora</code> files without this application. Start with <code>/sdk</code>.
      </div>
    </section>
  );
}
